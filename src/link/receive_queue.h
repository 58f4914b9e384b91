// What the line received, as the kit keeps it for kit_receive_byte: a ring
// of fixed size, filled as the line is read. While XON/XOFF is on, the two
// characters act on the flow and are never queued; bytes that arrive while
// the ring is full are lost, as they are on a PC's port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace penspool {

struct ReceiveQueue {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t head = 0;
    std::size_t count = 0;
    bool xonXoff = false;  ///< XON and XOFF act on the flow
    bool heldOff = false;  ///< an XOFF came and no XON yet
};

/// A queue of `capacity` bytes, empty, with XON/XOFF off; false when there
/// is no memory for it.
bool make_receive_queue(ReceiveQueue& queue, std::size_t capacity);
/// Throws away every queued byte.
void clear_receive_queue(ReceiveQueue& queue);
/// Takes in `n` bytes the line received: XON and XOFF act while XON/XOFF is
/// on, the rest is queued in order while there is room.
void take_in(ReceiveQueue& queue, const std::uint8_t* bytes, std::size_t n);
/// The oldest queued byte 0-255, taken out; -1 when none is queued.
int take_out(ReceiveQueue& queue);

}  // namespace penspool
