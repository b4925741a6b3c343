#pragma once

// Who sends the one report of the step in hand. The worker does, as a rule;
// but as the program quits, a step whose worker is held up (a request that
// does not come back, a long browser step) is reported by the quit instead,
// and the worker's own report is then left unsent. So each step taken up
// gets exactly one report, also when the program ends. The step is in hand
// from before its claim is sent, so that a quit knows of a claim on its way;
// but a report is owed only once the claim has succeeded.

#include <mutex>
#include <optional>
#include <string>

namespace tarvo::agent {

class ReportSlot {
public:
    // The step's claim is about to be sent.
    void take(std::string const& id);
    // The claim succeeded: the step's report is owed from now on.
    void claimed(std::string const& id);
    // Whether the worker may send the step's report: false once the quit
    // has taken it over. The slot is the sender's from then on.
    bool begin_report(std::string const& id);
    // The worker is done with the step, reported or not; a step whose claim
    // did not succeed owes no report.
    void release(std::string const& id);
    // The id of a claimed step in hand whose report no one sends yet; its
    // report is the caller's from then on. A step whose claim is still on
    // its way is not handed out: it may turn out not to be this computer's.
    std::optional<std::string> take_over();

private:
    enum class Sender { None, Worker, Quit };
    std::mutex m_mutex;
    std::optional<std::string> m_id;
    bool m_claimed { false };
    Sender m_sender { Sender::None };
};

}
