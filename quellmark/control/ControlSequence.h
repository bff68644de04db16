// Converter static logic, main sequence and circuit-breaker sequence.
#pragma once

void Sequence_StaticLogic();
void Sequence();
void SequenceTask_CircuitBreaker();
