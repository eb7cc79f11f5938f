// Reading speed of a large launcher.json: about 1 MiB with a thousand add-ons, each with options,
// choices and multilingual texts. Run by hand:
//   build/bench/launcher_config_bench [add-ons, default 1000]
// Prints the file size and the best and median time of 20 reads (the goal is well under 50 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config/launcher_config.h"

namespace {

// Builds one add-on as JSON text. The id "addon<i>" is reused in the version, inject file, ini
// path and conflict path, so every component differs from its neighbours.
std::string component_json(int i) {
    std::string id = "addon" + std::to_string(i);
    std::string s = "{\"id\": \"" + id + "\", ";
    // The name has three language keys, and one of them is written as escaped bytes, so the reader
    // has to handle multilingual text in every component.
    s += "\"name\": {\"en\": \"Add-on number " + std::to_string(i) +
         "\", \"ru\": "
         "\"\xD0\x94\xD0\xBE\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 " +
         std::to_string(i) + "\", \"de\": \"Erweiterung " + std::to_string(i) + "\"}, ";
    s += "\"description\": {\"en\": \"A longer description of what this add-on changes in the "
         "game, how it interacts with the relay and what to expect after installing it.\", "
         "\"ru\": \"\xD0\x9E\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5 "
         "\xD0\xB4\xD0\xBE\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F.\"}, ";
    // The patch number cycles through 17 values, and every third add-on is default. For example, i
    // = 33 gives "addon33-1.0.16" with default true, while i = 34 gives "addon34-1.0.0" with
    // default false.
    s += "\"version\": \"" + id + "-1.0." + std::to_string(i % 17) +
         "\", \"default\": " + (i % 3 == 0 ? "true" : "false") +
         ", \"home\": false, \"category\": \"gameplay\", ";
    // The order is i - 500, so the default 1000 add-ons span -500 to 499, which includes negative
    // numbers.
    s += "\"order\": " + std::to_string(i - 500) + ", \"inject\": \"" + id + ".dll\", ";
    s += "\"settings\": [";
    // Each add-on gets two settings. Each setting has a group, on/off values and a choices list in
    // which one name is a plain string and one is keyed by language.
    for (int o = 0; o < 2; ++o) {
        if (o) s += ", ";
        s += "{\"id\": \"opt" + std::to_string(o) + "\", \"name\": \"Option " + std::to_string(o) +
             "\", \"ini\": \"halden/" + id + ".ini\", \"section\": \"main\", \"key\": \"k" +
             std::to_string(o) +
             "\", \"default\": true, \"group\": {\"en\": \"Group\"}, "
             "\"on\": \"1\", \"off\": \"0\", \"choices\": [{\"value\": \"low\", \"name\": "
             "\"Low\"}, {\"value\": \"high\", \"name\": {\"en\": \"High\"}}], "
             "\"default_value\": \"low\"}";
    }
    s += "], \"conflicts\": [\"bin/" + id + "_old.dll\"], \"games\": [\"tevra\", \"vanilla\"]}";
    return s;
}

// Wraps the components in a top-level object with a schema, a title, one channel and two mirrors.
// Components are joined by ",\n" with nothing before the first, so the array stays valid JSON for
// any count, including zero.
std::string large_config(int addons) {
    std::string s = "{\"schema\": 1, \"title\": {\"en\": \"Tevra\"}, \"channels\": [";
    s += "{\"id\": \"main\", \"version\": \"2.4.0\", \"default\": true}], ";
    s += "\"mirrors\": [\"https://m1.example/\", \"https://m2.example/\"], \"components\": [\n";
    for (int i = 0; i < addons; ++i) {
        if (i) s += ",\n";
        s += component_json(i);
    }
    s += "\n]}\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for a non-numeric argument, which builds an empty components array; the count
    // check below then expects zero.
    int addons = argc > 1 ? std::atoi(argv[1]) : 1000;
    // The text is built once, outside the timed loop, so the timings cover only the reading.
    const std::string file = large_config(addons);
    std::vector<double> times;
    for (int run = 0; run < 20; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto config = tevra::core::read_launcher_config(file);
        auto end = std::chrono::steady_clock::now();
        // A read that succeeds but returns a different component count also counts as a failure,
        // so a partly parsed file cannot pass as a fast one.
        if (!config || config->components.size() != static_cast<std::size_t>(addons)) {
            std::fprintf(stderr, "read failed: %s\n",
                         config ? "wrong count" : config.error().message.c_str());
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // After sorting, front() is the best run, and index 10 of the 20 is the median (the upper of
    // the two middle values).
    std::sort(times.begin(), times.end());
    std::printf("launcher.json: %zu bytes (%.2f MiB), %d add-ons\n", file.size(),
                file.size() / 1048576.0, addons);
    std::printf("read_launcher_config: best %.2f ms, median %.2f ms (goal: well under 50 ms)\n",
                times.front(), times[times.size() / 2]);
    return 0;
}
