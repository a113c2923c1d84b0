// Groups the token stream into records: a (0, KIND) group and the groups that follow it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "dxf/reader.h"
#include "dxf/tokenizer.h"

namespace plot::dxf {

struct Record {
    std::string_view kind;  // value of the 0 group; empty for groups before the first 0 group
    std::size_t location = 0;
    std::vector<Token> groups;  // reused from record to record: no allocation once warm
};

class RecordReader {
  public:
    RecordReader(Tokenizer& tokenizer, const ReadProgress& progress);

    // Reads the next record; false at the end of the content.
    bool next(Record& record);
    bool binary() const { return tokenizer_.binary(); }
    // Where reading stands now (for "file ends inside ..." messages).
    std::size_t location() const { return tokenizer_.location(); }

  private:
    void reportProgress();
    void readGroupsUpToNextRecord(Record& record);

    Tokenizer& tokenizer_;
    const ReadProgress& progress_;
    Token pending_;
    bool hasPending_ = false;
    bool started_ = false;
    std::size_t nextReport_ = 0;
};

}  // namespace plot::dxf
