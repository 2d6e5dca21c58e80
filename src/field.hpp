// Where a field's bytes, or a record's, stand in a text: the one type that
// the readers and the writers of records share.
#pragma once

#include <cstddef>

namespace rangestats {

// The bytes [begin, end) of a text.
struct Field {
    std::size_t begin;
    std::size_t end;
};

}  // namespace rangestats
