/*
 * Shows problem lines as a desktop notification over D-Bus. The calling thread decides whether to
 * show one and finds the bus address; a detached thread then connects, asks the server whether it
 * reads markup, and sends the text in the matching form. The `sending` flag, guarded by
 * `sendingLock`, links the two sides: it is raised before the thread starts and lowered when the
 * thread is done, so that settleProblemBox() can wait for the delivery.
 */
#include "app/ProblemBox.h"
#include "app/ProblemNotice.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

const char* const service = "org.freedesktop.Notifications";
const char* const objectPath = "/org/freedesktop/Notifications";
// The desktop entry's name: the desktop shows the game's icon and name with the lines.
const char* const desktopEntry = "io.github.kestavo.Kestavo";
// Applies to each call separately, so the capability question and the notification can each take
// up to 5 seconds.
constexpr int replyPatienceMs = 5000;

std::mutex sendingLock;
std::condition_variable sendingDone;
// Read and written under `sendingLock`; true while a notification is on its way.
bool sending = false;

// The service name doubles as the interface name. The result is null when memory runs out;
// otherwise the caller must unref it.
DBusMessage* call(const char* method) {
    return dbus_message_new_method_call(service, objectPath, service, method);
}

// Whether the notification server reads markup in a body, as it says when asked.
bool readsMarkup(DBusConnection* bus) {
    DBusMessage* question = call("GetCapabilities");
    if (!question) {
        // Any failure to learn the answer counts as no markup, so the body falls back to plain
        // text.
        return false;
    }
    DBusMessage* answer =
        dbus_connection_send_with_reply_and_block(bus, question, replyPatienceMs, nullptr);
    dbus_message_unref(question);
    if (!answer) {
        return false;
    }
    bool markup = false;
    DBusMessageIter reply;
    DBusMessageIter names;
    // The reply is checked to be an array before it is entered, since its shape is up to the
    // server. The loop ends at the first element that is not a string, which includes the end of
    // the array.
    if (dbus_message_iter_init(answer, &reply) &&
        dbus_message_iter_get_arg_type(&reply) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&reply, &names);
        while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&names, &name);
            markup = markup || std::string(name) == "body-markup";
            dbus_message_iter_next(&names);
        }
    }
    dbus_message_unref(answer);
    return markup;
}

// The Notify call: app name, no notification to replace, icon, summary, body, no actions, the
// desktop entry as a hint, and the server's own time on screen.
DBusMessage* notification(const std::string& body) {
    DBusMessage* message = call("Notify");
    if (!message) {
        return nullptr;
    }
    const char* appName = "Kestavo";
    const char* summary = "Kestavo";
    const char* text = body.c_str();
    const dbus_uint32_t replaces = 0;
    const dbus_int32_t expires = -1;
    const char* hintName = "desktop-entry";
    DBusMessageIter args;
    DBusMessageIter actions;
    DBusMessageIter hints;
    DBusMessageIter hint;
    DBusMessageIter value;
    dbus_message_iter_init_append(message, &args);
    // The order of the arguments is the signature the server expects. Values are passed by
    // address, strings as the address of their pointer, and containers are closed from the inside
    // out. The && chain stops at the first step that fails for lack of memory, and the half-built
    // message is dropped.
    const bool built =
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &appName) &&
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &desktopEntry) &&
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary) &&
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &text) &&
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
        dbus_message_iter_close_container(&args, &actions) &&
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
        dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &hint) &&
        dbus_message_iter_append_basic(&hint, DBUS_TYPE_STRING, &hintName) &&
        dbus_message_iter_open_container(&hint, DBUS_TYPE_VARIANT, "s", &value) &&
        dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &desktopEntry) &&
        dbus_message_iter_close_container(&hint, &value) &&
        dbus_message_iter_close_container(&hints, &hint) &&
        dbus_message_iter_close_container(&args, &hints) &&
        dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expires);
    if (!built) {
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// On a connection of its own, which nothing else in the game shares; a bus that is gone or a
// server that does not answer loses the notification, never the game.
void notify(const std::string& address, const std::vector<std::string>& lines) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (!bus) {
        dbus_error_free(&error);
        return;
    }
    // libdbus can end the whole process when a bus connection drops; this keeps that off here.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // A privately opened connection has to register with the bus before it may send other
    // messages.
    if (dbus_bus_register(bus, &error)) {
        if (DBusMessage* message = notification(problemNoticeBody(lines, readsMarkup(bus)))) {
            // Waiting for the answer also makes sure the message has left before the connection is
            // closed.
            DBusMessage* answer =
                dbus_connection_send_with_reply_and_block(bus, message, replyPatienceMs, nullptr);
            if (answer) {
                dbus_message_unref(answer);
            }
            dbus_message_unref(message);
        }
    }
    dbus_error_free(&error);
    // A private connection must be closed explicitly before its last reference goes.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

bool isSocket(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

void showProblemBox(sf::WindowHandle /*owner*/, const std::vector<std::string>& lines) {
    if (!problemNoticeWanted(lines, isatty(2) == 1)) {
        return;
    }
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::string address =
        sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), runtimeDir,
                          runtimeDir && isSocket(std::string(runtimeDir) + "/bus"));
    if (address.empty()) {
        return;
    }
    // Has to run before the new thread uses libdbus; calling it again for later notifications does
    // no harm.
    dbus_threads_init_default();
    {
        const std::lock_guard<std::mutex> hold(sendingLock);
        // Raised here rather than in the thread, so that a settleProblemBox() call right after
        // this one cannot find it still false and return too early.
        sending = true;
    }
    // The address and the lines are captured by copy, because the thread can outlive this call and
    // the caller's vector.
    std::thread([address, lines] {
        notify(address, lines);
        {
            const std::lock_guard<std::mutex> hold(sendingLock);
            sending = false;
        }
        sendingDone.notify_all();
    }).detach();
}

void settleProblemBox(int patienceMs) {
    std::unique_lock<std::mutex> hold(sendingLock);
    // Returns at once when nothing is being sent, and after `patienceMs` at the latest. The
    // condition is checked before waiting and after each wake-up, so a notice given before the
    // wait began is not missed.
    sendingDone.wait_for(hold, std::chrono::milliseconds(patienceMs), [] { return !sending; });
}
