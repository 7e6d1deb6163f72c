#pragma once
void startDoor();
void stopDoor();
