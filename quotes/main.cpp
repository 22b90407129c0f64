/*
 * main.cpp - the process entry of the quote door.
 */
#include "quotes.h"

/* Run the quote door. */
int main(int argc, char **argv)
{
    return quotes_main(argc, argv);
}
