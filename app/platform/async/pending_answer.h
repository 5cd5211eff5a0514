#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

// A yes/no answer a view-model waits for from its view, such as the outcome of a PIN dialog
// the view opens on the model's request. One question at a time: asking again answers the
// earlier question with no. A question never answered (the model went away) answers no.
class PendingAnswer {
public:
    PendingAnswer();
    ~PendingAnswer();
    PendingAnswer(const PendingAnswer &) = delete;
    PendingAnswer &operator=(const PendingAnswer &) = delete;

    QCoro::Task<bool> ask();
    // Answers the open question; does nothing when none is open.
    void answer(bool yes);
    bool isOpen() const;

private:
    struct Question;
    std::shared_ptr<Question> m_open;
};
