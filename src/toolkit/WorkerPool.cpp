#include "WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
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

  // A thread of the pool's own, running one of its loops: a worker serves
  // jobs (Serve); the spawner makes the workers after the first (Spawn), so
  // that queueing a job (discovery does it on the main thread, once per
  // device) never waits for a system thread to be made and to run.
  class PoolThread : public Thread {
   public:
    PoolThread(WorkerPool::Impl& pool, void (WorkerPool::Impl::*loop)()) : pool_(pool), loop_(loop) {}
    ~PoolThread() override { TerminateAndWait(); }

   protected:
    void Execute() override { (pool_.*loop_)(); }

   private:
    WorkerPool::Impl& pool_;
    void (WorkerPool::Impl::*loop_)();
  };

  std::size_t bound;
  std::mutex mutex;
  std::condition_variable jobArrived;
  std::condition_variable workerWanted;  // the spawner waits here
  std::deque<Job> queue;
  std::size_t idle = 0;  // workers waiting for a job
  bool closing = false;
  Ticket nextTicket = 1;
  std::size_t started = 0;  // workers started or being started
  std::size_t wanted = 0;   // of those, the ones the spawner is to make
  // Added by the queueing side and the spawner, cleared by the destructor
  // once the spawner has ended (the workers' ends are waited for outside
  // the lock).
  std::vector<std::unique_ptr<PoolThread>> workers;
  std::unique_ptr<PoolThread> spawner;  // started with the first worker
  bool spawnerTried = false;

  // Makes a worker and keeps it; the error when the system refused it.
  std::exception_ptr AddWorker(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    try {
      auto worker = std::make_unique<PoolThread>(*this, &Impl::Serve);
      worker->Start();
      lock.lock();
      workers.push_back(std::move(worker));
      return nullptr;
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      --started;
      return std::current_exception();
    }
  }

  void Spawn() {
    std::unique_lock lock(mutex);
    while (true) {
      workerWanted.wait(lock, [&] { return closing || wanted > 0; });
      if (closing) return;
      --wanted;
      // A refused worker leaves the jobs to the workers there are.
      AddWorker(lock);
    }
  }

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
  impl_->workerWanted.notify_all();
  // Each thread's destructor waits for it to end; the spawner goes first,
  // since it adds workers.
  impl_->spawner.reset();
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
  if (im.spawner) {
    ++im.wanted;
    lock.unlock();
    im.workerWanted.notify_one();
    return ticket;
  }
  if (std::exception_ptr refused = im.AddWorker(lock); refused && im.started == 0) {
    // Without any worker the job would wait for ever.
    im.queue.erase(std::find_if(im.queue.begin(), im.queue.end(),
                                [&](const Impl::Job& j) { return j.ticket == ticket; }));
    std::rethrow_exception(refused);
  }
  if (im.spawnerTried) return ticket;
  im.spawnerTried = true;
  lock.unlock();
  // Without a spawner (the system refused it) the queueing side goes on
  // making the workers.
  try {
    auto spawner = std::make_unique<Impl::PoolThread>(im, &Impl::Spawn);
    spawner->Start();
    lock.lock();
    im.spawner = std::move(spawner);
  } catch (...) {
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
