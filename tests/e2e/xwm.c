/* xwm: asks the window manager what the end-to-end tests need of it and tells
   it what a user would, in the terms of the window-manager conventions
   (ICCCM and EWMH):

     xwm close WINDOW      ask the window to close, as its close box does
     xwm restore WINDOW    take a maximized window back to its normal size
     xwm outer WINDOW      the outer rectangle, frame included: "x y width height"
     xwm entries PID       the taskbar entries of a process, one title a line
     xwm pixels WINDOW X Y W H   a checksum of what the window shows there

   A taskbar shows one entry for each managed, mapped window that does not
   ask to be skipped and is not transient for another mapped window of the
   same program; a dialog transient for the program's main window shares
   that window's entry. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display* display;

static Atom atom(const char* name) { return XInternAtom(display, name, False); }

/* A property of 32-bit items; the count in *n. Free with XFree. */
static unsigned long* cardinals(Window w, const char* name, Atom type, unsigned long* n) {
    Atom actual;
    int format;
    unsigned long after;
    unsigned char* data = NULL;
    *n = 0;
    if (XGetWindowProperty(display, w, atom(name), 0, 1024, False, type, &actual, &format, n, &after,
                           &data) != Success || !data || format != 32) {
        if (data) XFree(data);
        *n = 0;
        return NULL;
    }
    return (unsigned long*)data;
}

static void send_to_root(Window w, const char* type, long a, long b, long c) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = a;
    e.xclient.data.l[1] = b;
    e.xclient.data.l[2] = c;
    e.xclient.data.l[3] = 1; /* from an application */
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

static int do_close(Window w) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)atom("WM_DELETE_WINDOW");
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    return 0;
}

static int do_restore(Window w) {
    send_to_root(w, "_NET_WM_STATE", 0 /* remove */, (long)atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                 (long)atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    return 0;
}

static int do_outer(Window w) {
    XWindowAttributes a;
    Window child;
    int x, y;
    unsigned long n;
    if (!XGetWindowAttributes(display, w, &a)) return 1;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    unsigned long* f = cardinals(w, "_NET_FRAME_EXTENTS", XA_CARDINAL, &n);
    long left = 0, right = 0, top = 0, bottom = 0;
    if (f && n == 4) {
        left = (long)f[0];
        right = (long)f[1];
        top = (long)f[2];
        bottom = (long)f[3];
    }
    if (f) XFree(f);
    printf("%ld %ld %ld %ld\n", x - left, y - top, a.width + left + right, a.height + top + bottom);
    return 0;
}

static int viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
}

static int do_entries(long pid) {
    unsigned long n = 0, i, j;
    unsigned long* clients = cardinals(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW, &n);
    Window* mine = calloc(n + 1, sizeof *mine);
    unsigned long count = 0;
    for (i = 0; i < n; ++i) {
        unsigned long k;
        unsigned long* p = cardinals(clients[i], "_NET_WM_PID", XA_CARDINAL, &k);
        if (p && k == 1 && (long)p[0] == pid && viewable(clients[i])) mine[count++] = clients[i];
        if (p) XFree(p);
    }
    for (i = 0; i < count; ++i) {
        unsigned long k;
        int skip = 0, transient = 0;
        unsigned long* state = cardinals(mine[i], "_NET_WM_STATE", XA_ATOM, &k);
        for (j = 0; state && j < k; ++j)
            if (state[j] == atom("_NET_WM_STATE_SKIP_TASKBAR")) skip = 1;
        if (state) XFree(state);
        Window parent = None;
        if (XGetTransientForHint(display, mine[i], &parent))
            for (j = 0; j < count; ++j)
                if (j != i && mine[j] == parent) transient = 1;
        if (skip || transient) continue;
        char* name = NULL;
        XFetchName(display, mine[i], &name);
        printf("%s\n", name ? name : "");
        if (name) XFree(name);
    }
    free(mine);
    if (clients) XFree(clients);
    return 0;
}

/* FNV-1a over the pixel values of the rectangle (client coordinates). */
static int do_pixels(Window w, char** rect) {
    const int x = atoi(rect[0]), y = atoi(rect[1]);
    const unsigned width = (unsigned)atoi(rect[2]), height = (unsigned)atoi(rect[3]);
    XImage* image = XGetImage(display, w, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 1;
    unsigned long long hash = 1469598103934665603ULL;
    for (unsigned row = 0; row < height; ++row)
        for (unsigned col = 0; col < width; ++col) {
            unsigned long pixel = XGetPixel(image, (int)col, (int)row) & 0xFFFFFF;
            for (int b = 0; b < 3; ++b) {
                hash ^= (pixel >> (8 * b)) & 0xFF;
                hash *= 1099511628211ULL;
            }
        }
    XDestroyImage(image);
    printf("%016llx\n", hash);
    return 0;
}

int main(int argc, char** argv) {
    const int pixels = argc == 7 && !strcmp(argv[1], "pixels");
    if (argc != 3 && !pixels) {
        fprintf(stderr, "usage: xwm close|restore|outer WINDOW, xwm entries PID, xwm pixels WINDOW X Y W H\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xwm: cannot open display\n");
        return 1;
    }
    const unsigned long arg = strtoul(argv[2], NULL, 0);
    int rc = 2;
    if (pixels) rc = do_pixels((Window)arg, argv + 3);
    else if (!strcmp(argv[1], "close")) rc = do_close((Window)arg);
    else if (!strcmp(argv[1], "restore")) rc = do_restore((Window)arg);
    else if (!strcmp(argv[1], "outer")) rc = do_outer((Window)arg);
    else if (!strcmp(argv[1], "entries")) rc = do_entries((long)arg);
    else fprintf(stderr, "xwm: unknown command %s\n", argv[1]);
    XSync(display, False);
    XCloseDisplay(display);
    return rc;
}
