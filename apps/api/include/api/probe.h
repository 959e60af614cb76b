// Every record and result type by index, for the fuzz targets and codec tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/codec.h"
#include "api/probe_count.h"

namespace api::probe {

extern const char* const kRecordNames[kRecordCount];
// Decodes record number `record`; when that succeeds, encodes it and decodes the bytes
// again, and aborts unless the two values are equal. False when it does not decode.
bool round_trip(std::size_t record, Reader& r);
// Decodes the result type of function `fn`; false when it does not decode.
bool decode_result(std::uint32_t fn, Reader& r);

}  // namespace api::probe
