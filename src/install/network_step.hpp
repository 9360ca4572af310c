// What came of the network step an action offers: the install's network setup, the uninstall's
// giving the network back.
#pragma once

namespace qms {

// notOffered: nothing to offer (or no question asked); declined: the question answered No;
// done: the elevated step reported every outcome ok; notDone: the prompt was declined or failed,
// the step did not report back, or it reported a failed outcome.
enum class NetworkStep { notOffered, declined, done, notDone };

}  // namespace qms
