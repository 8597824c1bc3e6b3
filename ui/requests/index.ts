// Variables, dynamic values and request builders: one module for the request
// pipeline, the runner, the code snippets and the script workers.
//
// Page code imports from here, which also binds the store (global variables,
// automatic-header settings). Workers import the leaf modules (variables,
// dynamicValues, oauth1, builders) and pass globals through ResolveContext.
import './storeBinding';

export * from './dynamicValues';
export * from './variables';
export * from './encoding';
export * from './jsonText';
export * from './oauth1';
export * from './builders';
export { bindStateReader, type ReadableState } from './stateAccess';

// The request pipeline, its console record and the cookie jar (page side only).
export * from './redaction';
export * from './logging';
export * from './cookieJar';
export * from './pipeline';
export * from './tabThunks';
