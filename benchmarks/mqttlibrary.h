#pragma once

// libmosquitto's global set-up, done once for every client of the benchmarks.
void initialiseMqttLibrary();
