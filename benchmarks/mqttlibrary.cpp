/*
 * Runs libmosquitto's global set-up once, since a function-local static is initialised only on the
 * first call, however many clients call this.
 */
#include "benchmarks/mqttlibrary.h"

#include <mosquitto.h>

void initialiseMqttLibrary()
{
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}
