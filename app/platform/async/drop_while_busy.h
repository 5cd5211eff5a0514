#pragma once

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

// Lets one asynchronous job run at a time and drops every call that arrives meanwhile.
// `run` answers false at once for a dropped call and true once its job has finished; an
// error of the job reaches the caller that started it, and the busy mark is cleared
// whether the job succeeds or fails. UI thread only.
class DropWhileBusy {
public:
    DropWhileBusy();
    ~DropWhileBusy();
    DropWhileBusy(const DropWhileBusy &) = delete;
    DropWhileBusy &operator=(const DropWhileBusy &) = delete;

    bool isBusy() const;
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> work);

private:
    std::shared_ptr<bool> m_busy;
};
