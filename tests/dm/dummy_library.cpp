// A library with one ODBC-named function, for the library list and binding
// tests: enough to be opened, looked into and closed.
extern "C" __attribute__((visibility("default"))) short SQLNumParams(void*, short* count) {
  *count = 7;
  return 0;
}
