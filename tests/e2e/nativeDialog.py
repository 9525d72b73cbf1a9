#!/usr/bin/env python3
"""Works the program's native file dialog on the test's X display, as a user at
the keyboard would: waits for the dialog's window, saves a picture of the
screen, types a file name into the focused name field and presses Return.

    nativeDialog.py DISPLAY TITLE TEXT [SCREENSHOT.png]

Talks to the X server through libX11 and its XTEST extension (libXtst), both
on every machine that runs the program's web engine. Exits 2 when no window
with the title has the keyboard within 30 seconds.
"""
import ctypes
import struct
import sys
import time
import zlib

x11 = ctypes.CDLL('libX11.so.6')
xtst = ctypes.CDLL('libXtst.so.6')
Display = ctypes.c_void_p
Window = ctypes.c_ulong
Atom = ctypes.c_ulong

x11.XOpenDisplay.restype = Display
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [Display]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [Display, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [Display, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [Display, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                   ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [Display, ctypes.c_ulong]
x11.XFlush.argtypes = [Display]
x11.XSync.argtypes = [Display, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [Display, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int), ('format', ctypes.c_int),
                ('data', ctypes.POINTER(ctypes.c_ubyte)), ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int), ('height', ctypes.c_int)] + \
               [('_rest', ctypes.c_byte * 256)]


x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [Display, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetWindowAttributes.argtypes = [Display, Window, ctypes.POINTER(XWindowAttributes)]
x11.XGetInputFocus.argtypes = [Display, ctypes.POINTER(Window), ctypes.POINTER(ctypes.c_int)]


def title_of(display, window, name_atom, utf8_atom):
    kind, fmt, count, after = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    if x11.XGetWindowProperty(display, window, name_atom, 0, 1024, 0, utf8_atom, ctypes.byref(kind), ctypes.byref(fmt),
                              ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return None
    text = ctypes.string_at(data, count.value).decode('utf-8', 'replace')
    x11.XFree(data)
    return text


def windows(display, window):
    root, parent = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
        return
    found = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    for child in found:
        yield child
        yield from windows(display, child)


def wait_for_window(display, title):
    name_atom = x11.XInternAtom(display, b'_NET_WM_NAME', 0)
    utf8_atom = x11.XInternAtom(display, b'UTF8_STRING', 0)
    until = time.time() + 30
    while time.time() < until:
        for window in windows(display, x11.XDefaultRootWindow(display)):
            if title_of(display, window, name_atom, utf8_atom) == title:
                return window
        time.sleep(0.2)
    return None


def wait_for_focus(display, dialog):
    """Until the keyboard goes to the dialog (or a window inside it)."""
    until = time.time() + 30
    while time.time() < until:
        focus, revert = Window(), ctypes.c_int()
        x11.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
        if focus.value == dialog or focus.value in set(windows(display, dialog)):
            return True
        time.sleep(0.1)
    return False


def screenshot(display, path):
    root = x11.XDefaultRootWindow(display)
    size = XWindowAttributes()
    x11.XGetWindowAttributes(display, root, ctypes.byref(size))
    width, height = size.width, size.height
    image = x11.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, 2).contents
    raw = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows = bytearray()
    for y in range(height):
        line = raw[y * image.bytes_per_line: y * image.bytes_per_line + width * 4]
        pixels = bytearray(width * 3)
        pixels[0::3], pixels[1::3], pixels[2::3] = line[2::4], line[1::4], line[0::4]
        rows += b'\0' + pixels

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                  chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b''))


KEY_NAMES = {'/': 'slash', '.': 'period', '-': 'minus', '_': 'underscore', ' ': 'space', ':': 'colon', '\\': 'backslash'}
SHIFTED = set('_:')


def type_text(display, text):
    shift = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b'Shift_L'))

    def key(name, shifted):
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 0, 0)
        x11.XFlush(display)
        time.sleep(0.02)

    for ch in text:
        key(KEY_NAMES.get(ch, ch), ch.isupper() or ch in SHIFTED)
    key('Return', False)
    x11.XSync(display, 0)


def main():
    display_name, title, text = sys.argv[1:4]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        sys.exit(f'cannot open display {display_name}')
    dialog = wait_for_window(display, title)
    if not dialog or not wait_for_focus(display, dialog):
        print(f'no window titled {title} with the keyboard', file=sys.stderr)
        sys.exit(2)
    if len(sys.argv) > 4:
        screenshot(display, sys.argv[4])
    type_text(display, text)


if __name__ == '__main__':
    main()
