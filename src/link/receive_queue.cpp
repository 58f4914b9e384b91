/*
 * Works the ring from the index of the oldest byte and the number queued; the write position is
 * derived from both, so every slot can be filled.
 */
#include "link/receive_queue.h"

#include <new>

#include "link/serial_kit.h"

namespace penspool {

bool make_receive_queue(ReceiveQueue& queue, std::size_t capacity) {
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes)
        return false;
    // Reset only once the memory is there, so a failure leaves the old queue untouched.
    queue = ReceiveQueue{};
    queue.bytes = std::move(bytes);
    queue.capacity = capacity;
    return true;
}

void clear_receive_queue(ReceiveQueue& queue) {
    // The flow flags stay: emptying the queue does not lift a hold.
    queue.head = queue.count = 0;
}

void take_in(ReceiveQueue& queue, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (queue.xonXoff && bytes[i] == XOFF) {
            queue.heldOff = true;
        } else if (queue.xonXoff && bytes[i] == XON) {
            queue.heldOff = false;
        } else if (queue.count < queue.capacity) {
            // With capacity 8, head 2 and count 6, the byte goes to slot 0.
            queue.bytes[(queue.head + queue.count) % queue.capacity] = bytes[i];
            ++queue.count;
        }
    }
}

int take_out(ReceiveQueue& queue) {
    if (queue.count == 0)
        return -1;
    std::uint8_t byte = queue.bytes[queue.head];
    queue.head = (queue.head + 1) % queue.capacity;
    --queue.count;
    return byte;
}

}  // namespace penspool
