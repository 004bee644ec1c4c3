// The interpreter operations that the modules are written in, under the names
// they use them by: each module's namespace takes them in with
// `using namespace vocabulary;`, and the boundary's own workings stay behind.
#pragma once

#include "interpreter.hpp"
#include "module_state.hpp"
#include "namespace_entry.hpp"
#include "signature.hpp"

namespace vocabulary {

using interpreter::Arguments;
using interpreter::bind;
using interpreter::bound;
using interpreter::builtin;
using interpreter::call;
using interpreter::call_method;
using interpreter::caught_exception;
using interpreter::check_status;
using interpreter::checked;
using interpreter::checked_as;
using interpreter::checked_integer;
using interpreter::compare;
using interpreter::contains;
using interpreter::fill_new;
using interpreter::find_in;
using interpreter::for_each;
using interpreter::global;
using interpreter::guarded;
using interpreter::guarded_status;
using interpreter::has_iter_slot;
using interpreter::import;
using interpreter::Imported;
using interpreter::InternedNames;
using interpreter::list_item;
using interpreter::LoadedObjects;
using interpreter::LongLoop;
using interpreter::module_function;
using interpreter::NamespaceEntry;
using interpreter::print;
using interpreter::raise_formatted;
using interpreter::raise_pending;
using interpreter::signature;
using interpreter::Signature;
using interpreter::small_int_value;
using interpreter::truth;
using interpreter::type_name;
using interpreter::without_gil;

} // namespace vocabulary
