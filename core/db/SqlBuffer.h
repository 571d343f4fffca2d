#pragma once

#include <type_traits>

// SQL text formatted with SQLite's printf: "%Q" quotes a text (NULL for a null pointer), "%d" and
// "%u" write numbers. Only numbers and C strings may be passed, never objects.
class CSqlBuffer {
public:
    CSqlBuffer() = default;
    CSqlBuffer(const CSqlBuffer&) = delete;
    CSqlBuffer& operator=(const CSqlBuffer&) = delete;
    ~CSqlBuffer() { clear(); }

    template <typename... A>
    requires((std::is_arithmetic_v<A> || std::is_pointer_v<A> || std::is_null_pointer_v<A>)&&...) const
        char* format(const char* fmt, A... args)
    {
        clear();
        store(mprintf(fmt, args...));
        return m_pBuf;
    }

    operator const char*() const { return m_pBuf; }
    const char* text() const { return m_pBuf; }
    void clear();

private:
    static char* mprintf(const char* format, ...);
    void store(char* text);

    char* m_pBuf = nullptr;
};
