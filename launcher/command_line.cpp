/*
 * Splits the arguments after the program name into files and options in one pass, returning at the
 * first unknown option with error set. After "--", and for empty or non-dash words, each argument
 * is a file.
 */
#include "launcher/command_line.h"

MVPLauncherCommandLine MVPLauncherCommandLine::parse(const std::vector<std::string>& arguments)
{
    MVPLauncherCommandLine line;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (optionsEnded || arg.empty() || arg[0] != '-')
            line.files.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--help" || arg == "-h")
            line.help = true;
        else if (arg == "--version")
            line.version = true;
        else {
            line.error = "unknown option " + arg;
            return line;
        }
    }
    return line;
}
