// The rule sequence that derives members from the others.
#pragma once

// Runs the derivation stages in their fixed order; every store follows the
// rule discipline, the variant tables the variant discipline.
void Parameter_Rules();

// The stages, in the order Parameter_Rules runs them.
void SaberSim_ParameterRules();   // simulation-mode values (first and last)
void Parameter_InitRules();       // variant table, general rules, per-variant pass
void Parameter_ConfigRules();     // ride-through current base by configuration
void LSC_ParametersRule();        // line-side derived values
void GSC_ParametersRule();        // generator model and rotor-side derived values
void Parameters_PumpbackRule();   // pumpback-mode values

// Parts of the stages: the simulation values, the rotor damping regulator gains
// (midway through the rotor-side stage) and the copies at its end.
void SaberSim_ParameterInit();
void DampingControl_ParameterRule();
void GSC_ParametersRuleExt();
