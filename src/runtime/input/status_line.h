/*
 * Redraws the status line; the Home key's help toggle passes true.
 */
#pragma once
void drawStatusLine(bool clear);
