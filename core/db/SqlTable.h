#pragma once

#include <memory>

// A whole result held as text. Move-only: it owns the result, which a moved-from table no longer
// holds.
class CSqlTable {
public:
    CSqlTable();
    // Takes the result sqlite3_get_table gave.
    CSqlTable(char** results, int rows, int cols);

    int numFields();
    int numRows();
    const char* fieldName(int col);
    // The current row's fields by column; the null value stands for NULL.
    const char* fieldValue(int col);
    int getIntField(int col, int nullValue = 0);
    double getDoubleField(int col, double nullValue = 0.0);
    const char* getStringField(int col, const char* nullValue = "");
    bool fieldIsNull(int col);
    // The same by the column's name (its first column of that name).
    const char* fieldValue(const char* field);
    int getIntField(const char* field, int nullValue = 0);
    double getDoubleField(const char* field, double nullValue = 0.0);
    const char* getStringField(const char* field, const char* nullValue = "");
    bool fieldIsNull(const char* field);
    void setRow(int row);
    void finalize();

private:
    void requireResults();
    int fieldIndex(const char* field);

    struct SFreeResults {
        void operator()(char** results) const noexcept;
    };
    std::unique_ptr<char*[], SFreeResults> m_paszResults;
    int m_nRows = 0;
    int m_nCols = 0;
    int m_nCurrentRow = 0;
};
