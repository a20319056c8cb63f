// The receive thread's word that bytes wait, as an event instead of a window message: the
// port class as a front end without a window uses it.
#pragma once

#include "serial/serial_com.h"

class EventPort : public _thread_com {
public:
    EventPort() : data_ready(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~EventPort() override {
        close(); // the thread goes before the event it sets
        CloseHandle(data_ready);
    }
    void notify() override { SetEvent(data_ready); }

    HANDLE data_ready;
};
