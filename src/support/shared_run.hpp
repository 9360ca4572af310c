// One run of a slow job shared by everyone who asks while it runs: a caller that arrives during a
// run waits for that run's result instead of starting another, without holding a thread to wait.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/error.hpp"

namespace qms {

template <class T>
class SharedRun {
public:
    using Done = std::function<void(const Result<T>& result)>;

    // Starts a run of `job` on this thread and calls `done` with its result (then also every caller that
    // joined meanwhile, on this thread), or, when a run is already under way, leaves `done` for that
    // run's thread and returns at once. A job that throws gives every waiting caller an error.
    // True when this call ran the job.
    bool join(const std::function<T()>& job, Done done) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(done));
            if (running_) return false;
            running_ = true;
        }
        Result<T> result = run(job);
        std::vector<Done> ready;
        {
            std::lock_guard lock(mutex_);
            ready.swap(waiting_);
            running_ = false;
        }
        for (Done& d : ready) d(result);
        return true;
    }

    // Callers waiting for the run under way (for tests and diagnostics).
    [[nodiscard]] std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }

private:
    static Result<T> run(const std::function<T()>& job) {
        try {
            return job();
        } catch (const std::exception& e) {
            return std::unexpected(Error(std::string("run failed: ") + e.what()));
        }
    }

    std::mutex mutex_;
    bool running_ = false;
    std::vector<Done> waiting_;
};

}  // namespace qms
