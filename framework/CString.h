#pragma once

#include <string>
#include <utility>

// A thin value wrapper around a wide string, with the members the program uses. It builds on every
// platform so that text composition can be tested natively.
class CString {
  public:
    CString() = default;
    CString(const wchar_t* text) : text_(text ? text : L"") {}
    CString(std::wstring text) : text_(std::move(text)) {}

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    operator const wchar_t*() const { return text_.c_str(); }
    const std::wstring& Str() const { return text_; }

    // Room for at least minLength characters, to be filled by an API call and then trimmed by
    // ReleaseBuffer at the first terminator.
    wchar_t* GetBuffer(int minLength) {
        if (minLength > GetLength()) {
            text_.resize(static_cast<std::size_t>(minLength));
        }
        return text_.data();
    }
    void ReleaseBuffer() { text_.resize(std::wstring(text_.c_str()).size()); }

    CString& operator+=(const CString& tail) {
        text_ += tail.text_;
        return *this;
    }
    CString& operator+=(const wchar_t* tail) {
        text_ += tail;
        return *this;
    }
    friend CString operator+(CString head, const CString& tail) { return head += tail; }
    friend bool operator==(const CString&, const CString&) = default;

  private:
    std::wstring text_;
};
