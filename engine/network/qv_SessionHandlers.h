#pragma once
// The session protocol's message handlers, for its registration table (qv_SessionProtocol.cpp). Nothing
// outside engine/network includes it but the session messages' fuzz target, which clears the marks
// between inputs.

#include "engine/network/qv_NetMessageType.h"

int qv_NalLeaveReceived(qvNetDelivery* delivery);
int qv_NalCreatePlayerReceived(qvNetDelivery* delivery);
void qv_NalCreatePlayerDelivered(qvNetDelivery* delivery);
int qv_NalDestroyPlayerReceived(qvNetDelivery* delivery);
int qv_NalRequestPlayerReceived(qvNetDelivery* delivery);
int qv_NalRequestDestroyReceived(qvNetDelivery* delivery);
int qv_NalSessionLostReceived(qvNetDelivery* delivery);
int qv_NalPrejoinReceived(qvNetDelivery* delivery);
int qv_NalMemberInfoReceived(qvNetDelivery* delivery);
int qv_NalMemberJoinedReceived(qvNetDelivery* delivery);
void qv_NalMemberJoinedDelivered(qvNetDelivery* delivery);
int qv_NalMemberLeftReceived(qvNetDelivery* delivery);
int qv_NalStartGamePeriodReceived(qvNetDelivery* delivery);
int qv_NalEndGamePeriodReceived(qvNetDelivery* delivery);

// Whether this machine has marked itself leaving (the last ping said so).
bool qv_NalIsMarkedLeaving();
// A new join starts with no session-lost, migration-pending or leaving mark.
void qv_NalClearSessionMarks();

// The join attempt limit: whether another join request from address may be answered now (counts it).
bool qv_NalAdmitJoinAttempt(const qvNetAddress& address);
