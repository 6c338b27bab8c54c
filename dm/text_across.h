// Text a driver answers in the other kind than its caller's: how much room
// the driver gets, and how its answer reaches the caller's buffer with the
// length told in the caller's units (wide characters, or bytes of 8-bit text).
#pragma once

#include <sql.h>

#include <cstddef>

#include "handle.h"

// Text of the given kind (length in its characters, or SQL_NTS) converted
// to the other kind for a driver, terminated; malloc'd, null without memory.
void* text_in_other_kind(const void* text, SQLLEN length, char_kind kind);

// Bytes of the driver's kind that can carry all that fits capacity units of
// the caller's kind, terminator not included: a wide character may take
// several bytes of 8-bit text, an 8-bit byte at most one wide character.
// Never more than a 16-bit length can tell.
SQLINTEGER driver_room_bytes(SQLINTEGER capacity, char_kind caller);

// The length of an answer of driver_count units of the driver's kind (bytes
// of 8-bit text, wide characters) in the caller's units, when the caller
// asked for the length alone: never short, exact for single-byte text.
SQLINTEGER caller_length_bound(SQLINTEGER driver_count, char_kind caller);

struct copied_text {
  bool cut;           // the caller's buffer did not take the whole answer
  SQLINTEGER length;  // the whole answer's, in the caller's units
};

// Copies the driver's terminated answer into the caller's buffer of
// capacity units, cut on a character boundary. driver_cut says the driver
// itself cut the answer, whose full length of driver_count units of its kind
// is then told as caller_length_bound tells it.
copied_text copy_driver_text(const void* answer, bool driver_cut, SQLINTEGER driver_count, SQLPOINTER value,
                             SQLINTEGER capacity, char_kind caller);

// A wide caller's buffer of `chars` characters (terminator included) as the
// bytes an 8-bit driver is given for it: those of every character and one
// more, within `limit`. Whatever the driver says of its answer, a text whose
// wide form fits the caller's buffer then came whole, and one the driver cut
// never fits. 0 for a buffer without room for a character: the driver is
// then asked for the length alone, with no buffer, which every driver answers.
SQLINTEGER narrow_room_for_wide(SQLINTEGER chars, SQLINTEGER limit);

struct widened_answer {
  // In wide characters: the text's own length when the driver gave it whole,
  // else the driver's count of bytes, which no text has fewer characters than.
  SQLINTEGER length;
  // The caller's buffer could not take the text and the driver did not say
  // it was cut: the caller warns (01004, SQL_SUCCESS_WITH_INFO).
  bool cut;
};

// Carries an 8-bit driver's answer (rc), given room by narrow_room_for_wide,
// into the wide caller's buffer `to` of `capacity` characters, terminator
// included. `from` is the terminated text the driver wrote, null when it was
// asked for the length alone; `driver_length` its count of bytes, negative
// when it gave none.
widened_answer widen_driver_answer(const char* from, SQLINTEGER driver_length, SQLRETURN rc, SQLWCHAR* to,
                                   SQLINTEGER capacity);
