// The reloads of a module-wide store: each is numbered and made of several calls answered
// in any order; a reload applies only when every call succeeded and no newer one began
// meanwhile, so an older answer arriving last never replaces a newer state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace client::procedure_log {

class LatestLoad {
 public:
  // One reload on its way; each of its calls reports its answer once.
  class Round {
   public:
    void answered(bool ok) {
      if (!ok) failed_ = true;
      if (--left_ > 0) return;
      --owner_.pending_;
      if (!failed_ && number_ == owner_.latest_) apply_();
      if (done_) done_();
    }

   private:
    friend LatestLoad;
    Round(LatestLoad& owner, int parts, std::function<void()> apply, std::function<void()> done)
        : owner_(owner), number_(++owner.latest_), left_(parts), apply_(std::move(apply)), done_(std::move(done)) {
      ++owner.pending_;
    }
    LatestLoad& owner_;
    std::uint64_t number_;
    int left_;
    bool failed_ = false;
    std::function<void()> apply_;
    std::function<void()> done_;
  };

  // A reload of `parts` calls: `apply` when it is still the latest and every call
  // succeeded, then `done` in any case. The owner outlives the calls' answers.
  std::shared_ptr<Round> begin(int parts, std::function<void()> apply, std::function<void()> done) {
    return std::shared_ptr<Round>(new Round(*this, parts, std::move(apply), std::move(done)));
  }
  // Whether a reload is on its way.
  bool pending() const { return pending_ > 0; }

 private:
  std::uint64_t latest_ = 0;
  int pending_ = 0;
};

}  // namespace client::procedure_log
