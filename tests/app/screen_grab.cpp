/*
 * Copies the root window of an X screen into a PNG, first checking the server's setup data so that
 * the pixels can be used exactly as they arrive, with no conversion.
 */
#include "screen_grab.h"

#include <QImage>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

bool save_x_screen(const QString& display, const QString& path)
{
    int number = 0;
    // Owning the connection here closes it on every return; xcb_connect also writes the screen
    // number from the display name into number.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(display.toLocal8Bit().constData(), &number), xcb_disconnect);
    // xcb_connect returns an object even when it fails, so the error state has to be asked for.
    if (!connection || xcb_connection_has_error(connection.get()))
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    // Stays false if no depth 24 format is listed; 32-bit pixels padded to 32 bits leave no gap
    // between rows, hence the stride of width * 4 below.
    bool whole_words = false;
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == 24)
            whole_words = format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // For ":5.1" number is 1, so one step reaches the second screen; a number past the last leaves
    // rem at 0 and screen null.
    for (; number > 0 && screens.rem; --number)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.rem ? screens.data : nullptr;
    if (!whole_words || !screen || screen->root_depth != 24)
        return false;
    // With these masks and the byte order checked above, each pixel matches QImage's Format_RGB32.
    bool true_colour = false;
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth))
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual))
            if (visual.data->visual_id == screen->root_visual)
                true_colour = visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.data->red_mask == 0xff0000 &&
                              visual.data->green_mask == 0xff00 && visual.data->blue_mask == 0xff;
    if (!true_colour)
        return false;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const xcb_get_image_cookie_t asked = xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                       uint16_t(width), uint16_t(height), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(xcb_get_image_reply(connection.get(), asked, nullptr),
                                                                   std::free);
    // The QImage below reads the reply's buffer in place, so a short reply must stop here: 640x480
    // needs 1228800 bytes.
    if (!reply || reply->depth != 24 || xcb_get_image_data_length(reply.get()) < width * height * 4)
        return false;
    // The PNG holds the colours only (the byte above them is not the server's to fill), packed
    // lightly (zlib's first level): the tests read the pictures back at once.
    const QImage picture(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    return picture.save(path, "PNG", 80);
}
