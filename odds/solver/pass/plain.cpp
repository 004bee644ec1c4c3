// The passes for any processor the module runs on.
#include "copies.hpp"

#include "forward_pass.hpp"

template bool escalon_odds::pass_copy<escalon_odds::Loops::plain>(const Game &, std::int64_t,
                                                                  Workspace &, Cycle &,
                                                                  const Tally *, const KeepGoing &,
                                                                  const Start &);
