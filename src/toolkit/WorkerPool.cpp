#include "WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "ExceptionInfo.h"
#include "MainLoop.h"
#include "Thread.h"

namespace tk {

struct WorkerPool::Impl {
  struct Job {
    Ticket ticket;
    std::function<void()> run;
  };

  class Worker : public Thread {
   public:
    explicit Worker(WorkerPool::Impl& pool) : pool_(pool) {}
    ~Worker() override { TerminateAndWait(); }

   protected:
    void Execute() override { pool_.Serve(); }

   private:
    WorkerPool::Impl& pool_;
  };

  std::size_t bound;
  std::mutex mutex;
  std::condition_variable jobArrived;
  std::deque<Job> queue;
  std::size_t idle = 0;  // workers waiting for a job
  bool closing = false;
  Ticket nextTicket = 1;
  std::size_t started = 0;  // workers started or being started
  // Added by the queueing side, cleared by the destructor (the workers'
  // ends are waited for outside the lock).
  std::vector<std::unique_ptr<Worker>> workers;

  void Serve() {
    std::unique_lock lock(mutex);
    while (true) {
      ++idle;
      jobArrived.wait(lock, [&] { return closing || !queue.empty(); });
      --idle;
      if (queue.empty()) return;  // closing
      Job job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      // A job's own errors are its business; one escaping must not end the
      // worker that others wait for.
      RunGuarded(job.run);
      job.run = nullptr;  // its captures go before the next wait
      lock.lock();
    }
  }
};

WorkerPool::WorkerPool(std::size_t workers) : impl_(std::make_unique<Impl>()) {
  impl_->bound = std::max<std::size_t>(workers, 1);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
  }
  impl_->jobArrived.notify_all();
  // Each worker's destructor waits for it to end.
  impl_->workers.clear();
}

WorkerPool::Ticket WorkerPool::Queue(std::function<void()> job) {
  Impl& im = *impl_;
  std::unique_lock lock(im.mutex);
  const Ticket ticket = im.nextTicket++;
  im.queue.push_back({ticket, std::move(job)});
  if (im.queue.size() <= im.idle || im.started == im.bound) {
    lock.unlock();
    im.jobArrived.notify_one();
    return ticket;
  }
  // The slot is taken before the lock is let go, so that queueing threads
  // together never pass the bound.
  ++im.started;
  lock.unlock();
  try {
    auto worker = std::make_unique<Impl::Worker>(im);
    worker->Start();
    lock.lock();
    im.workers.push_back(std::move(worker));
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    --im.started;
    // Without any worker the job would wait for ever.
    if (im.started == 0) {
      im.queue.erase(std::find_if(im.queue.begin(), im.queue.end(),
                                  [&](const Impl::Job& j) { return j.ticket == ticket; }));
      throw;
    }
  }
  return ticket;
}

bool WorkerPool::Withdraw(Ticket ticket) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->queue;
  const auto it = std::find_if(queue.begin(), queue.end(),
                               [&](const Impl::Job& job) { return job.ticket == ticket; });
  if (it == queue.end()) return false;
  queue.erase(it);
  return true;
}

std::size_t WorkerPool::Bound() const { return impl_->bound; }

}  // namespace tk
