/*
 * Passes each screen and keyboard operation to whichever table of functions is installed, so
 * callers need not know the backend. One pointer, shared by the whole program, selects the table;
 * it starts at a do-nothing one, so calls made before any installation still work. Installing
 * affects every later call and hands back the table replaced, which lets a caller restore it.
 */
#include "console/video.h"

#include <chrono>
#include <thread>

namespace penspool {

namespace {

// Until a backend is installed there is no screen: every operation does
// nothing and no key is ever waiting.
const VideoServices NO_SCREEN = {
    .put_cell = [](int, int, unsigned char, std::uint8_t) {},
    .set_cursor = [](int, int) {},
    .set_cursor_shape = [](CursorShape) {},
    .clear_rect = [](int, int, int, int, std::uint8_t) {},
    .screen_size =
        [](int* rows, int* columns) {
            *rows = SCREEN_ROWS;
            *columns = SCREEN_COLUMNS;
        },
    .key_waiting = [] { return false; },
    .read_key = [] { return std::uint16_t{0}; },
    .release = [] {},
    .flush = [] {},
    // No key will ever come, so a wait is a plain sleep and a caller's poll
    // loop never spins.
    .wait_for_key =
        [](int milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        },
    .has_screen = [] { return false; },
    .key_descriptor = [] { return -1; },
};
// Never null: it starts at a real table and is only ever set from a reference, so the functions
// below call through it without a check.
const VideoServices* installed = &NO_SCREEN;

}  // namespace

// Only the address is kept, so the table must outlive its installation. The old table is bound
// before the pointer changes, and the returned reference still names that table afterwards.
const VideoServices& install_video_services(const VideoServices& services) {
    const VideoServices& previous = *installed;
    installed = &services;
    return previous;
}

// Positions go on unchecked; write_text drops cells outside the screen before calling.
void video_put_cell(int row, int column, unsigned char ch, std::uint8_t attribute) {
    installed->put_cell(row, column, ch, attribute);
}
void video_set_cursor(int row, int column) {
    installed->set_cursor(row, column);
}
void video_set_cursor_shape(CursorShape shape) {
    installed->set_cursor_shape(shape);
}
void video_clear_rect(int top, int left, int bottom, int right, std::uint8_t attribute) {
    installed->clear_rect(top, left, bottom, right, attribute);
}
void video_screen_size(int* rows, int* columns) {
    installed->screen_size(rows, columns);
}
bool video_key_waiting() {
    return installed->key_waiting();
}
std::uint16_t video_read_key() {
    return installed->read_key();
}
void video_release() {
    installed->release();
}
void video_flush() {
    installed->flush();
}
void video_wait_for_key(int milliseconds) {
    installed->wait_for_key(milliseconds);
}
bool video_has_screen() {
    return installed->has_screen();
}
int video_key_descriptor() {
    return installed->key_descriptor();
}

}  // namespace penspool
