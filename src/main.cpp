/*
 * Passes the command line to TarvexApp::run, whose result becomes the exit code.
 */
#include "app/TarvexApp.h"

int main(int argc, char *argv[])
{
    return tarvex::TarvexApp::run(argc, argv);
}
