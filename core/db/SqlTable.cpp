/*
 * Serves a result that sqlite3_get_table built as one array of strings, with the column names
 * first and then each row's values in order. A current row, which starts at 0 and is moved with
 * setRow, selects which values the field readers see. A NULL value is a null pointer in the array.
 * The unique_ptr's deleter frees the array through sqlite3_free_table, either on finalize or when
 * the table ends.
 */
#include "core/db/SqlTable.h"

#include "core/db/SqlInternal.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

using taluvo::sqlwrap::DecimalToInt;
using taluvo::sqlwrap::ThrowWrapperError;

CSqlTable::CSqlTable() = default;

CSqlTable::CSqlTable(char** results, int rows, int cols)
    : m_paszResults(results)
    , m_nRows(rows)
    , m_nCols(cols)
{
}

void CSqlTable::SFreeResults::operator()(char** results) const noexcept
{
    // Arrays from sqlite3_get_table have to be freed by sqlite3_free_table, which releases each
    // string along with the array.
    sqlite3_free_table(results);
}

void CSqlTable::finalize()
{
    m_paszResults.reset();
}

void CSqlTable::requireResults()
{
    if (!m_paszResults)
        ThrowWrapperError("Null Results pointer");
}

int CSqlTable::numFields()
{
    requireResults();
    return m_nCols;
}

int CSqlTable::numRows()
{
    requireResults();
    return m_nRows;
}

const char* CSqlTable::fieldName(int col)
{
    requireResults();
    if (col < 0 || col > m_nCols - 1)
        ThrowWrapperError("Invalid field index requested");
    // The first m_nCols entries of the array are the column names.
    return m_paszResults[col];
}

int CSqlTable::fieldIndex(const char* field)
{
    requireResults();
    if (field) {
        for (int col = 0; col < m_nCols; ++col) {
            // Only the name row is searched, and the first match wins.
            if (m_paszResults[col] && std::strcmp(field, m_paszResults[col]) == 0)
                return col;
        }
    }
    ThrowWrapperError("Invalid field name requested");
}

const char* CSqlTable::fieldValue(int col)
{
    requireResults();
    if (col < 0 || col > m_nCols - 1)
        ThrowWrapperError("Invalid field index requested");
    // An empty result has no current row to read.
    if (m_nCurrentRow >= m_nRows)
        ThrowWrapperError("Invalid row index requested");
    // A row's values follow the name row: with 2 columns, row 1 column 0 is at (1 + 1) * 2 + 0 =
    // 4, after the names at 0 and 1 and row 0 at 2 and 3.
    return m_paszResults[(m_nCurrentRow + 1) * m_nCols + col];
}

const char* CSqlTable::fieldValue(const char* field)
{
    return fieldValue(fieldIndex(field));
}

int CSqlTable::getIntField(int col, int nullValue)
{
    const char* value = fieldValue(col);
    // A NULL gives nullValue; text that does not start with a number gives 0 through strtoll.
    return value ? DecimalToInt(value) : nullValue;
}

int CSqlTable::getIntField(const char* field, int nullValue)
{
    return getIntField(fieldIndex(field), nullValue);
}

double CSqlTable::getDoubleField(int col, double nullValue)
{
    const char* value = fieldValue(col);
    // strtod reads the leading number of the text and gives 0.0 when there is none.
    return value ? std::strtod(value, nullptr) : nullValue;
}

double CSqlTable::getDoubleField(const char* field, double nullValue)
{
    return getDoubleField(fieldIndex(field), nullValue);
}

const char* CSqlTable::getStringField(int col, const char* nullValue)
{
    const char* value = fieldValue(col);
    return value ? value : nullValue;
}

const char* CSqlTable::getStringField(const char* field, const char* nullValue)
{
    return getStringField(fieldIndex(field), nullValue);
}

bool CSqlTable::fieldIsNull(int col)
{
    return fieldValue(col) == nullptr;
}

bool CSqlTable::fieldIsNull(const char* field)
{
    return fieldIsNull(fieldIndex(field));
}

void CSqlTable::setRow(int row)
{
    requireResults();
    // Rows run from 0 to m_nRows - 1, so on an empty table every row number throws.
    if (row < 0 || row > m_nRows - 1)
        ThrowWrapperError("Invalid row index requested");
    m_nCurrentRow = row;
}
