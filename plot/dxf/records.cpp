#include "dxf/records.h"

namespace plot::dxf {
namespace {
constexpr std::size_t kProgressStep = 4 << 20;
}

RecordReader::RecordReader(Tokenizer& tokenizer, const ReadProgress& progress)
    : tokenizer_(tokenizer), progress_(progress) {}

void RecordReader::reportProgress() {
    if (!progress_ || tokenizer_.bytesRead() < nextReport_) {
        return;
    }
    progress_(tokenizer_.bytesRead(), tokenizer_.size());
    nextReport_ = tokenizer_.bytesRead() + kProgressStep;
}

bool RecordReader::next(Record& record) {
    record.groups.clear();
    if (!started_) {
        started_ = true;
        hasPending_ = tokenizer_.next(pending_);
        if (hasPending_ && pending_.code != 0) {
            // Groups before the first 0 group: a record without a kind.
            record.kind = {};
            record.location = pending_.location;
            record.groups.push_back(pending_);
            readGroupsUpToNextRecord(record);
            return true;
        }
    }
    if (!hasPending_) {
        return false;
    }
    record.kind = trimBlanks(pending_.text);
    record.location = pending_.location;
    if (record.kind == "EOF") {
        hasPending_ = false;  // whatever follows the end marker is not read at all
        return true;
    }
    readGroupsUpToNextRecord(record);
    reportProgress();
    return true;
}

// Reads each group straight into its place in the record; the 0 group that ends it becomes pending.
void RecordReader::readGroupsUpToNextRecord(Record& record) {
    hasPending_ = tokenizer_.nextUpToCodeZero(record.groups, pending_);
}

}  // namespace plot::dxf
