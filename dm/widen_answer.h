// A text answer an 8-bit driver writes for a wide caller: the room the driver
// is given, and what of its answer reaches the caller.
//
// A wide character of the caller's buffer may take up to MB_CUR_MAX bytes of
// the driver's text, so the driver is given room in bytes for every character
// the caller can hold and one more. Whatever the driver says of its answer,
// a text whose wide form fits the caller's buffer then came whole, and one
// the driver cut never fits: the caller is told of a cut exactly when its own
// buffer could not take the text.
#pragma once

#include <sql.h>

extern "C" {

// The bytes an 8-bit driver is given for a caller's buffer of `chars` wide
// characters (terminator included), at most `limit`. 0 for a buffer without
// room for a character: the driver is then asked for the length alone, with a
// null buffer, which every driver answers.
SQLINTEGER _veltodm_narrow_room(SQLINTEGER chars, SQLINTEGER limit);

struct widened_answer {
  // In wide characters: the text's own length when the driver gave it whole,
  // else the driver's count of bytes, which no text has fewer characters than.
  SQLINTEGER length;
  // The caller's buffer could not take the text and the driver did not say
  // it was cut: the caller warns (01004, SQL_SUCCESS_WITH_INFO).
  bool cut;
};

// Carries the driver's answer (rc) into the caller's buffer `to` of `capacity`
// wide characters, terminator included, cut on a character. `from` is the
// terminated text the driver wrote, null when it was asked for the length
// alone; `driver_length` its count of bytes, negative when it gave none.
widened_answer _veltodm_widen_answer(const char* from, SQLINTEGER driver_length, SQLRETURN rc, SQLWCHAR* to,
                                     SQLINTEGER capacity);

}  // extern "C"
