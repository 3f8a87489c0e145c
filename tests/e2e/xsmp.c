/* xsmp: a small X session manager (XSMP, on libSM and libICE) for the
   end-to-end tests. It listens on a local ICE socket only, takes any client
   of this machine, and does what the test tells it on standard input, one
   command a line, telling what the clients do on standard output:

     checkpoint   every client saves its state; the session goes on
     logout       every client is asked to save before the session ends
     die          the session ends: every client is told to die
     cancel       the logout is called off

   Its first output line is "SESSION_MANAGER=<address>" for the clients'
   environment; after it come lines such as "register 1", "save-done 1 yes",
   "interact-request 1" and "closed 1" (clients are numbered as they
   connect). It ends when standard input ends. */
#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

/* libICE's own switch for leaving a transport out of IceListenForConnections. */
extern int _IceTransNoListen(const char* protocol);

#define MAX_CLIENTS 16

struct client {
    SmsConn sms;
    IceConn ice;
    int number;
    int registered;
};

static struct client clients[MAX_CLIENTS];
static int next_number = 1;

static struct client* client_of(SmsConn sms) {
    for (int i = 0; i < MAX_CLIENTS; ++i)
        if (clients[i].sms == sms) return &clients[i];
    return NULL;
}

static Status on_register(SmsConn sms, SmPointer data, char* previous_id) {
    (void)data;
    struct client* c = client_of(sms);
    char* id = SmsGenerateClientID(sms);
    if (!id) return 0;
    SmsRegisterClientReply(sms, id);
    free(id);
    if (previous_id) free(previous_id);
    if (c) {
        c->registered = 1;
        printf("register %d\n", c->number);
    }
    return 1;
}

static void on_interact_request(SmsConn sms, SmPointer data, int dialog_type) {
    (void)data;
    (void)dialog_type;
    struct client* c = client_of(sms);
    printf("interact-request %d\n", c ? c->number : 0);
    SmsInteract(sms); /* granted, so that a client that asks is not stuck */
}

static void on_interact_done(SmsConn sms, SmPointer data, Bool cancel_shutdown) {
    (void)data;
    struct client* c = client_of(sms);
    printf("interact-done %d %s\n", c ? c->number : 0, cancel_shutdown ? "cancel" : "go-on");
}

static void on_save_request(SmsConn sms, SmPointer data, int save_type, Bool shutdown, int interact_style,
                            Bool fast, Bool global) {
    (void)data;
    (void)save_type;
    (void)shutdown;
    (void)interact_style;
    (void)fast;
    (void)global;
    struct client* c = client_of(sms);
    printf("save-request %d\n", c ? c->number : 0);
}

static void on_phase2_request(SmsConn sms, SmPointer data) {
    (void)data;
    SmsSaveYourselfPhase2(sms);
}

static void on_save_done(SmsConn sms, SmPointer data, Bool success) {
    (void)data;
    struct client* c = client_of(sms);
    printf("save-done %d %s\n", c ? c->number : 0, success ? "yes" : "no");
    if (c) SmsSaveComplete(sms);
}

static void forget(struct client* c) {
    printf("closed %d\n", c->number);
    SmsCleanUp(c->sms);
    IceSetShutdownNegotiation(c->ice, False);
    IceCloseConnection(c->ice);
    memset(c, 0, sizeof *c);
}

static void on_close(SmsConn sms, SmPointer data, int count, char** reasons) {
    (void)data;
    SmFreeReasons(count, reasons);
    struct client* c = client_of(sms);
    if (c) forget(c);
}

static void on_set_properties(SmsConn sms, SmPointer data, int count, SmProp** props) {
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    free(props);
}

static void on_delete_properties(SmsConn sms, SmPointer data, int count, char** names) {
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i) free(names[i]);
    free(names);
}

static void on_get_properties(SmsConn sms, SmPointer data) {
    (void)data;
    SmsReturnProperties(sms, 0, NULL);
}

static Status on_new_client(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char** failure) {
    (void)data;
    (void)failure;
    IceConn ice = SmsGetIceConnection(sms);
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (clients[i].ice == ice && !clients[i].sms) {
            clients[i].sms = sms;
            break;
        }
    }
    memset(cb, 0, sizeof *cb);
    cb->register_client.callback = on_register;
    cb->interact_request.callback = on_interact_request;
    cb->interact_done.callback = on_interact_done;
    cb->save_yourself_request.callback = on_save_request;
    cb->save_yourself_phase2_request.callback = on_phase2_request;
    cb->save_yourself_done.callback = on_save_done;
    cb->close_connection.callback = on_close;
    cb->set_properties.callback = on_set_properties;
    cb->delete_properties.callback = on_delete_properties;
    cb->get_properties.callback = on_get_properties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

/* Only clients on this machine can reach the local socket: take them all. */
static Bool any_host(char* host) {
    (void)host;
    return True;
}

/* A new ICE connection takes a slot; the client's XSMP set-up on it comes
   later, and on_new_client finds the slot by the connection. */
static void accept_on(IceListenObj listener) {
    IceAcceptStatus status;
    IceConn ice = IceAcceptConnection(listener, &status);
    if (!ice) return;
    int slot = -1;
    for (int i = 0; i < MAX_CLIENTS && slot < 0; ++i)
        if (!clients[i].ice) slot = i;
    if (slot < 0) {
        IceCloseConnection(ice);
        return;
    }
    clients[slot].ice = ice;
    clients[slot].number = next_number++;
    IceConnectStatus cs;
    while ((cs = IceConnectionStatus(ice)) == IceConnectPending)
        if (IceProcessMessages(ice, NULL, NULL) == IceProcessMessagesIOError) break;
    if (cs != IceConnectAccepted) {
        IceCloseConnection(ice);
        memset(&clients[slot], 0, sizeof clients[slot]);
    }
}

static void command(const char* line) {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        struct client* c = &clients[i];
        if (!c->sms || !c->registered) continue;
        if (!strcmp(line, "checkpoint")) SmsSaveYourself(c->sms, SmSaveBoth, False, SmInteractStyleAny, False);
        else if (!strcmp(line, "logout")) SmsSaveYourself(c->sms, SmSaveBoth, True, SmInteractStyleAny, False);
        else if (!strcmp(line, "die")) SmsDie(c->sms);
        else if (!strcmp(line, "cancel")) SmsShutdownCancelled(c->sms);
    }
    if (strcmp(line, "checkpoint") && strcmp(line, "logout") && strcmp(line, "die") && strcmp(line, "cancel"))
        printf("unknown command %s\n", line);
}

int main(void) {
    char error[256] = "";
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (!SmsInitialize("norvela-tests", "1", on_new_client, NULL, any_host, sizeof error, error)) {
        fprintf(stderr, "xsmp: %s\n", error);
        return 1;
    }
    _IceTransNoListen("tcp");
    int count = 0;
    IceListenObj* listeners = NULL;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        fprintf(stderr, "xsmp: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], any_host);
    char* address = IceComposeNetworkIdList(count, listeners);
    printf("SESSION_MANAGER=%s\n", address);

    char line[64];
    size_t used = 0;
    for (;;) {
        fd_set fds;
        FD_ZERO(&fds);
        int top = 0;
        FD_SET(0, &fds);
        for (int i = 0; i < count; ++i) {
            int fd = IceGetListenConnectionNumber(listeners[i]);
            FD_SET(fd, &fds);
            if (fd > top) top = fd;
        }
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            if (!clients[i].ice) continue;
            int fd = IceConnectionNumber(clients[i].ice);
            FD_SET(fd, &fds);
            if (fd > top) top = fd;
        }
        if (select(top + 1, &fds, NULL, NULL, NULL) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i)
            if (FD_ISSET(IceGetListenConnectionNumber(listeners[i]), &fds)) accept_on(listeners[i]);
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            struct client* c = &clients[i];
            if (!c->ice || !FD_ISSET(IceConnectionNumber(c->ice), &fds)) continue;
            if (IceProcessMessages(c->ice, NULL, NULL) == IceProcessMessagesIOError) {
                if (c->sms) {
                    forget(c);
                } else {
                    IceCloseConnection(c->ice);
                    memset(c, 0, sizeof *c);
                }
            }
        }
        if (FD_ISSET(0, &fds)) {
            ssize_t n = read(0, line + used, sizeof line - 1 - used);
            if (n <= 0) break;
            used += (size_t)n;
            line[used] = '\0';
            char* end;
            while ((end = strchr(line, '\n'))) {
                *end = '\0';
                command(line);
                memmove(line, end + 1, strlen(end + 1) + 1);
                used = strlen(line);
            }
            if (used == sizeof line - 1) used = 0; /* an overlong line: dropped */
        }
    }
    /* Freeing the listeners also removes their socket files. */
    free(address);
    IceFreeListenObjs(count, listeners);
    return 0;
}
