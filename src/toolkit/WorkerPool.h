// A bounded set of persistent worker threads that run queued jobs in the
// order they were queued: many short jobs cost no system thread each, and
// no more than the bound run at once however many are queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tk {

class WorkerPool {
 public:
  // Workers are started as jobs arrive, up to `workers` (at least one), and
  // kept until the pool goes. Queue makes the first; a thread of the pool's
  // own makes the others, so that queueing never waits for one.
  explicit WorkerPool(std::size_t workers);
  // Ends the workers once the jobs queued have run (serving their calls into
  // the main thread when destroyed there). Never throws.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  using Ticket = std::uint64_t;
  // Queues the job and returns at once; it never waits for a worker to run.
  // Throws std::system_error when the system refuses the first worker.
  Ticket Queue(std::function<void()> job);
  // Takes the job out of the queue if no worker has taken it yet: true then,
  // and it never runs.
  bool Withdraw(Ticket ticket);

  std::size_t Bound() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tk
