#pragma once

// The record and the type of a pointer to a data member, for the tables
// that bind each field of a record once (the spec readers' fields, the
// command line's arguments): `MemberOf<&Record::field>::record` is Record,
// `::type` the field's type.
namespace cv_core {

template <auto Member>
struct MemberOf;
template <class R, class T, T R::*Member>
struct MemberOf<Member> {
    using record = R;
    using type = T;
};

}  // namespace cv_core
