// The passes for any processor the module runs on.
#include "pass_copies.hpp"

#include "forward_pass.hpp"

namespace escalon_odds {

bool pass_plain(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                const Tally *tally, const KeepGoing &go, const Start &start) {
    return pass_either(game, reference, space, out, tally, go, start);
}

} // namespace escalon_odds
