// The interpreter operations that the modules are written in, under the names
// they use them by: each module's namespace takes them in with
// `using namespace vocabulary;`, and the boundary's own workings stay behind.
#pragma once

#include "interpreter.hpp"
#include "module_state.hpp"
#include "signature.hpp"

namespace vocabulary {

using interpreter::Arguments;
using interpreter::bind;
using interpreter::bound;
using interpreter::BoundArguments;
using interpreter::builtin;
using interpreter::by_default;
using interpreter::call;
using interpreter::call_method;
using interpreter::caught_exception;
using interpreter::check_status;
using interpreter::checked;
using interpreter::checked_as;
using interpreter::checked_integer;
using interpreter::compare;
using interpreter::contains;
using interpreter::false_by_default;
using interpreter::find_in;
using interpreter::for_each;
using interpreter::global;
using interpreter::guarded;
using interpreter::guarded_status;
using interpreter::import;
using interpreter::Imported;
using interpreter::InternedNames;
using interpreter::LoadedObjects;
using interpreter::LongLoop;
using interpreter::module_function;
using interpreter::none_by_default;
using interpreter::print;
using interpreter::raise_formatted;
using interpreter::raise_pending;
using interpreter::Signature;
using interpreter::signature;
using interpreter::truth;
using interpreter::without_gil;

} // namespace vocabulary
