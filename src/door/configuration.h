/*
 * Fills doorState from the configuration file that parameter 1 names.
 */
#pragma once
void readConfiguration();
