// Fetching rowsets into bound columns (column-wise or row-wise, with the bind
// offset), row-status arrays, SQLGetData in pieces, and positioned operations.
#include "state.h"
#include "text.h"
#include "values.h"

using namespace testdrv;

namespace {

// Where the rowset starts for an orientation; -1 before the first row and the
// row count after the last.
SQLLEN rowset_start(const Stmt& s, SQLSMALLINT orientation, SQLLEN offset, SQLLEN rowset, SQLLEN rows) {
  // These positions are 0-based row indexes. fetch calls this before it stores the new rowset
  // size, so s.rowset still holds the size of the previous fetch.
  switch (orientation) {
    case SQL_FETCH_NEXT:
      // The step is the previous rowset, not the one now asked for: after a fetch of 10 rows at
      // position 0, a fetch of 5 starts at 10.
      return s.position < 0 ? 0 : s.position + SQLLEN(s.rowset);
    case SQL_FETCH_PRIOR:
      if (s.position <= 0) return -1;
      // The start is clamped, so from position 2 a rowset of 5 starts at 0. After the end,
      // position equals the row count, so with 12 rows the same call starts at 7.
      return std::max<SQLLEN>(std::min(s.position, rows) - rowset, 0);
    case SQL_FETCH_FIRST:
      return 0;
    case SQL_FETCH_LAST:
      return std::max<SQLLEN>(rows - rowset, 0);
    case SQL_FETCH_ABSOLUTE:
      // Offsets count from 1, or from the end when negative. With 10 rows, 1 gives index 0, -1
      // gives 9, and -11 is clamped to -1, before the first row. Offset 0 also lands before the
      // first row.
      return offset > 0 ? offset - 1 : offset < 0 ? std::max<SQLLEN>(rows + offset, -1) : -1;
    case SQL_FETCH_RELATIVE:
      return std::max<SQLLEN>(std::max<SQLLEN>(s.position, 0) + offset, -1);
    default:
      // The other cases stop at -1, which keeps -2 free to mark an unknown orientation.
      return -2;
  }
}

SQLRETURN fetch(Stmt& s, SQLSMALLINT orientation, SQLLEN offset, SQLULEN rowset, SQLUSMALLINT* status,
                SQLULEN* fetched) {
  const ResultSet* r = s.result();
  if (r == nullptr || r->columns.empty()) {
    post(s, "24000", "Invalid cursor state");
    return SQL_ERROR;
  }
  const SQLLEN rows = SQLLEN(r->rows.size());
  const SQLLEN start = rowset_start(s, orientation, offset, SQLLEN(rowset), rows);
  if (start == -2) {
    post(s, "HY106", "Fetch type out of range");
    return SQL_ERROR;
  }
  // SQLGetData's progress belongs to the row being left. Without this, a column read to its end on
  // the old row would still count as read on the new one.
  s.pieces.clear();
  s.rowset = rowset;
  if (fetched) *fetched = 0;
  if (start < 0 || start >= rows) {
    // Parking at -1 or at the row count lets a later NEXT or PRIOR carry on from the right end.
    // The status array is not written on this path.
    s.position = start < 0 ? -1 : rows;
    return SQL_NO_DATA;
  }
  s.position = start;

  const SQLULEN bind_type = s.attrs[SQL_ATTR_ROW_BIND_TYPE];
  // The attribute holds an address, and the offset is read through it at each fetch, so the
  // application can move its buffers without binding again.
  const auto* offset_ptr = reinterpret_cast<const SQLLEN*>(s.attrs[SQL_ATTR_ROW_BIND_OFFSET_PTR]);
  const SQLLEN bind_offset = offset_ptr ? *offset_ptr : 0;
  // With 12 rows, a start of 10 and a rowset of 5, got is 2, and the other three status entries
  // become SQL_ROW_NOROW.
  const SQLLEN got = std::min(SQLLEN(rowset), rows - start);
  SQLRETURN rc = SQL_SUCCESS;
  for (SQLLEN i = 0; i < SQLLEN(rowset); ++i) {
    SQLUSMALLINT row_status = SQL_ROW_NOROW;
    if (i < got) {
      row_status = SQL_ROW_SUCCESS;
      for (auto& [number, b] : s.bindings) {
        if (number < 1 || number > r->columns.size()) continue;
        const Column& column = r->columns[number - 1];
        const SQLLEN element = element_size(column, b.c_type, b.buffer_length);
        // A fresh Piece for each value makes it start at its beginning and leaves SQLGetData's
        // progress in s.pieces alone.
        Piece whole;
        SQLRETURN one =
            put_value(s, column, r->cell(start + i, number - 1), b.c_type,
                      row_address(static_cast<char*>(b.target), i, bind_type, element, bind_offset), b.buffer_length,
                      row_address(b.indicator, i, bind_type, sizeof(SQLLEN), bind_offset), whole);
        // A failed value marks its row but does not stop the fetch. The remaining columns and rows
        // are still written, and the call as a whole answers SQL_SUCCESS_WITH_INFO.
        if (one == SQL_ERROR) {
          row_status = SQL_ROW_ERROR;
          rc = SQL_SUCCESS_WITH_INFO;
        } else if (one == SQL_SUCCESS_WITH_INFO) {
          row_status = SQL_ROW_SUCCESS_WITH_INFO;
          rc = SQL_SUCCESS_WITH_INFO;
        }
      }
    }
    if (status) status[i] = row_status;
  }
  if (fetched) *fetched = SQLULEN(got);
  return rc;
}

}  // namespace

TESTDRV_API SQLFetch(SQLHSTMT stmt) {
  return on<Stmt>("SQLFetch", stmt, "", [](Stmt& s) {
    // An attribute that was never set reads as 0 here, which becomes a null pointer that fetch
    // skips.
    return fetch(s, SQL_FETCH_NEXT, 0, s.attrs[SQL_ATTR_ROW_ARRAY_SIZE],
                 reinterpret_cast<SQLUSMALLINT*>(s.attrs[SQL_ATTR_ROW_STATUS_PTR]),
                 reinterpret_cast<SQLULEN*>(s.attrs[SQL_ATTR_ROWS_FETCHED_PTR]));
  });
}

TESTDRV_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  return on<Stmt>("SQLFetchScroll", stmt, fmt("orientation", orientation, "offset", offset), [&](Stmt& s) {
    return fetch(s, orientation, offset, s.attrs[SQL_ATTR_ROW_ARRAY_SIZE],
                 reinterpret_cast<SQLUSMALLINT*>(s.attrs[SQL_ATTR_ROW_STATUS_PTR]),
                 reinterpret_cast<SQLULEN*>(s.attrs[SQL_ATTR_ROWS_FETCHED_PTR]));
  });
}

// The ODBC 2 fetch: its rowset size is SQL_ROWSET_SIZE and it reports into
// its own arguments.
TESTDRV_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* fetched,
                             SQLUSMALLINT* status) {
  const std::string args = fmt("orientation", orientation, "offset", offset, "fetched",
                               static_cast<const void*>(fetched), "status", static_cast<const void*>(status));
  return on<Stmt>("SQLExtendedFetch", stmt, args, [&](Stmt& s) {
    return fetch(s, SQLSMALLINT(orientation), offset, s.attrs[SQL_ROWSET_SIZE], status, fetched);
  });
}

TESTDRV_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                       SQLLEN* indicator) {
  const std::string args = fmt("col", number, "ctype", c_type, "target", static_cast<const void*>(target), "buflen",
                               buffer_length, "ind", static_cast<const void*>(indicator));
  return on<Stmt>("SQLGetData", stmt, args, [&](Stmt& s) -> SQLRETURN {
    const ResultSet* r = s.result();
    if (r == nullptr || s.position < 0 || s.position >= SQLLEN(r->rows.size())) {
      post(s, "24000", "Invalid cursor state");
      return SQL_ERROR;
    }
    if (number < 1 || number > r->columns.size()) {
      post(s, "07009", "Invalid descriptor index");
      return SQL_ERROR;
    }
    // The Piece is created on the first read of a column and kept between calls, so repeated calls
    // continue where the last one stopped until the next fetch or close clears it.
    return put_value(s, r->columns[number - 1], r->cell(s.position, number - 1), c_type, target, buffer_length,
                     indicator, s.pieces[number]);
  });
}

TESTDRV_API SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
  // The cursor does not move, so SQLGetData goes on reading the first row of the rowset.
  return on<Stmt>("SQLSetPos", stmt, fmt("row", row, "op", operation, "lock", lock), [](Stmt&) { return SQL_SUCCESS; });
}

TESTDRV_API SQLBulkOperations(SQLHSTMT stmt, SQLSMALLINT operation) {
  return on<Stmt>("SQLBulkOperations", stmt, fmt("op", operation), [](Stmt&) { return SQL_SUCCESS; });
}
