#include "cli/read_resolving.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include "parallel/worker.h"

namespace plot::cli {
namespace {

constexpr std::size_t kBatchEntities = 1024;
constexpr std::size_t kBatchesInFlight = 4;

// Thrown on the reading thread when resolving has failed: the reading stops.
struct ResolvingFailed {};

// Entities go from the reading thread to the resolving one in batches, a few at a time: each batch is
// filled by the reader, then resolved and emptied by the resolver, then filled again.
class Handoff final : public dxf::EntityStream {
  public:
    explicit Handoff(resolve::ModelSpaceStream& stream) : stream_(stream) {}

    // Reading thread.
    bool take(dxf::Entity& entity) override {
        if (!stream_.accepts(entity)) {
            return false;
        }
        filling_.push_back(std::move(entity));
        if (filling_.size() == kBatchEntities) {
            handOver();
        }
        return true;
    }

    void entitiesEnded() override {
        handOver();
        if (resolved_.waitFor(handed_) < handed_) {
            throw ResolvingFailed{};
        }
    }

    // The reading has ended, well or not: what was read goes over.
    void readingEnded() { handOver(); }

    // Resolving thread: resolves the batches as they come, until the reading has ended.
    void resolveAll() {
        for (std::size_t batch = 0; handedProgress_.waitFor(batch + 1) > batch; ++batch) {
            std::vector<dxf::Entity>& entities = batches_[batch % kBatchesInFlight];
            try {
                for (const dxf::Entity& entity : entities) {
                    stream_.resolveTaken(entity);
                }
            } catch (...) {
                failed_.store(true, std::memory_order_release);
                resolved_.close();
                throw;
            }
            entities.clear();
            resolved_.raise(batch + 1);
        }
    }

    // Raised as batches are handed over; closed when the reading ends.
    parallel::Progress& handedProgress() { return handedProgress_; }

  private:
    void handOver() {
        if (filling_.empty()) {
            return;
        }
        if (handed_ >= kBatchesInFlight) {
            const std::size_t free = handed_ - kBatchesInFlight + 1;  // the batch to reuse is resolved
            if (resolved_.waitFor(free) < free) {
                throw ResolvingFailed{};
            }
        }
        if (failed_.load(std::memory_order_acquire)) {
            throw ResolvingFailed{};
        }
        batches_[handed_ % kBatchesInFlight].swap(filling_);  // the emptied batch is filled next
        ++handed_;
        handedProgress_.raise(handed_);
    }

    resolve::ModelSpaceStream& stream_;
    std::array<std::vector<dxf::Entity>, kBatchesInFlight> batches_;
    std::vector<dxf::Entity> filling_;
    std::size_t handed_ = 0;  // reading thread's own count
    parallel::Progress handedProgress_;
    parallel::Progress resolved_;
    std::atomic<bool> failed_{false};
};

}  // namespace

void readResolving(dxf::Drawing& drawing,
                   std::string_view content,
                   const dxf::ReadProgress& progress,
                   resolve::ModelSpaceStream& stream) {
    Handoff handoff(stream);
    parallel::Worker reader(
        [&] {
            try {
                dxf::readDrawing(drawing, content, progress, handoff);
            } catch (...) {
                handoff.readingEnded();
                throw;
            }
            handoff.readingEnded();
        },
        &handoff.handedProgress());
    handoff.resolveAll();  // on failure, the reader stops at its next batch and is waited for
    reader.join();         // what the reader found wrong, once all it read before is resolved
}

}  // namespace plot::cli
