// The W installer functions convert their text arguments to UTF-8 and call the
// 8-bit function; this holds one converted argument for the length of the call.
#pragma once

#include <sqltypes.h>

#include <odbcinst.h>

#include <cstdlib>
#include <initializer_list>

#include "installer_error.h"
#include "text_conv.h"

class utf8_arg {
 public:
  explicit utf8_arg(const SQLWCHAR* wide) : given_(wide != nullptr), text_(dm_SQL_WtoU8(wide, SQL_NTS)) {}
  ~utf8_arg() { std::free(text_); }
  utf8_arg(const utf8_arg&) = delete;
  utf8_arg& operator=(const utf8_arg&) = delete;

  // A NULL argument stays NULL; only a given argument can fail to convert.
  bool failed() const { return given_ && text_ == nullptr; }
  const char* get() const { return text_; }

 private:
  bool given_;
  char* text_;
};

// True when every argument converted; otherwise pushes the out-of-memory error.
inline bool all_converted(std::initializer_list<const utf8_arg*> args) {
  for (const utf8_arg* arg : args) {
    if (arg->failed()) {
      _veltodm_inst_push_error(ODBC_ERROR_OUT_OF_MEM);
      return false;
    }
  }
  return true;
}
