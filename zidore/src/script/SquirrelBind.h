// Native classes, methods and functions seen from scripts, and calls from
// native code into scripts.
//
// Two kinds of bound classes:
//  - value classes (vectors, colours, parameter blocks): an instance holds a
//    ValueSlot, its own record or a view into the record of an owner that
//    the view keeps reachable (script owners) or checks (engine objects);
//    methods accept any instance whose class carries the method's type tag,
//    and classes of one tag group share a tag. Native results, reference
//    results and class constants reach scripts as copies;
//  - engine classes (qe::Object subclasses): an instance holds a ScriptObjectRef,
//    a weak link to the object. A call checks that the object still exists and
//    that its dynamic type is the method's class or a subclass.
// Which native object an instance stands for comes only from its class's
// type tag and its native pointer, never from slots that scripts can write.
//
// The binding comes in parts; include only the part a file needs:
// SquirrelBindTags.h (type tags and slots), SquirrelBindArgs.h (arguments,
// results and native calls), SquirrelBindClass.h (class definition),
// SquirrelBindCall.h (calls into scripts).
#pragma once

#include "SquirrelBindCall.h"
#include "SquirrelBindClass.h"
