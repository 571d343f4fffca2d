#pragma once

// A whole result held as text. Move-only.
class CSqlTable {
public:
    CSqlTable();
    CSqlTable(char** results, int rows, int cols);
    CSqlTable(CSqlTable&& rhs) noexcept;
    CSqlTable& operator=(CSqlTable&& rhs) noexcept;
    CSqlTable(const CSqlTable&) = delete;
    CSqlTable& operator=(const CSqlTable&) = delete;
    virtual ~CSqlTable();

    int numFields();
    int numRows();
    const char* fieldName(int col);
    const char* fieldValue(int col);
    const char* fieldValue(const char* field);
    int getIntField(int col, int nullValue = 0);
    int getIntField(const char* field, int nullValue = 0);
    double getDoubleField(int col, double nullValue = 0.0);
    double getDoubleField(const char* field, double nullValue = 0.0);
    const char* getStringField(int col, const char* nullValue = "");
    const char* getStringField(const char* field, const char* nullValue = "");
    bool fieldIsNull(int col);
    bool fieldIsNull(const char* field);
    void setRow(int row);
    void finalize();

private:
    void requireResults();
    int fieldIndex(const char* field);

    char** m_paszResults = nullptr;
    int m_nRows = 0;
    int m_nCols = 0;
    int m_nCurrentRow = 0;
};
