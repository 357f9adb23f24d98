/*
 * Routes events to the pages that listen for them and runs background jobs on thread pools. One
 * mutex guards both the listener sets and the queued events, and it is released before the shell
 * is called, so a delivery that leads back into the hub does not block on it. An event sent with
 * queueing waits in its window's queue until that page listens for it.
 */
#include "main/app.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "main/watch.h"

namespace lorvex {

// --- EventHub ---------------------------------------------------------------------------------------------------

void EventHub::emit_to(const std::string& label, const std::string& event, const json& payload, bool queue) {
  {
    std::lock_guard lock(mu_);
    auto it = listeners_.find(label);
    const bool listening = it != listeners_.end() && it->second.count(event) > 0;
    if (!listening) {
      // Without `queue` the event is simply lost for this window.
      if (queue) queued_[label].emplace_back(event, payload);
      return;
    }
  }
  shell_.deliver_event(label, event, payload);
}

void EventHub::emit_all(const std::string& event, const json& payload) {
  for (const std::string& label : shell_.window_labels()) emit_to(label, event, payload);
}

void EventHub::emit_main_windows(const std::string& event, const json& payload, const std::string& except) {
  for (const std::string& label : main_window_labels(shell_.window_labels()))
    if (label != except) emit_to(label, event, payload);
}

void EventHub::listen(const std::string& label, const std::string& event) {
  // Matching payloads are moved out under the lock and delivered after it, in the order they were
  // queued.
  std::vector<json> due;
  {
    std::lock_guard lock(mu_);
    listeners_[label].insert(event);
    auto q = queued_.find(label);
    if (q != queued_.end()) {
      auto& items = q->second;
      for (auto it = items.begin(); it != items.end();) {
        if (it->first == event) {
          due.push_back(std::move(it->second));
          // Events of other names keep their place and wait for their own listen call.
          it = items.erase(it);
        } else {
          ++it;
        }
      }
      if (items.empty()) queued_.erase(q);
    }
  }
  for (const json& payload : due) shell_.deliver_event(label, event, payload);
}

void EventHub::unlisten(const std::string& label, const std::string& event) {
  std::lock_guard lock(mu_);
  auto it = listeners_.find(label);
  if (it == listeners_.end()) return;
  it->second.erase(event);
  if (it->second.empty()) listeners_.erase(it);
}

void EventHub::forget(const std::string& label, bool drop_queue) {
  std::lock_guard lock(mu_);
  listeners_.erase(label);
  if (drop_queue) queued_.erase(label);
}

bool EventHub::listens(const std::string& label, const std::string& event) const {
  std::lock_guard lock(mu_);
  auto it = listeners_.find(label);
  return it != listeners_.end() && it->second.count(event) > 0;
}

// --- WorkerPool -------------------------------------------------------------------------------------------------

struct WorkerPool::Impl {
  explicit Impl(unsigned threads) : pool(threads) {}
  asio::thread_pool pool;
};

// Zero threads becomes one, since a pool without threads would never run a job.
WorkerPool::WorkerPool(unsigned threads, bool finish_at_exit)
    : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)), finish_at_exit_(finish_at_exit) {}

// Unless the pool finishes its jobs at exit, those not started yet are dropped; running ones finish (their answers
// go nowhere once the loop ended).
WorkerPool::~WorkerPool() {
  // The stop has to come before the join, because join alone waits for the queued jobs as well.
  if (!finish_at_exit_) impl_->pool.stop();
  impl_->pool.join();
}

void WorkerPool::submit(std::function<void()> job) { asio::post(impl_->pool, std::move(job)); }

// --- App --------------------------------------------------------------------------------------------------------

App::App(shell::Shell& s) : shell(s), events(s), pool(4), config_io(1, true) {}

// Members go in reverse order of declaration: the watcher first, then config_io, which completes
// its queue, then pool. Both pools are joined while events, lf and mw still exist, so their last
// jobs can use these.
App::~App() = default;

}  // namespace lorvex
