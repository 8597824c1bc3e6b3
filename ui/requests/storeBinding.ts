// Page side only: lets the resolver and the automatic headers read the store.
// Workers import the leaf modules and never this one.
import { getStore } from '../store/store';
import { bindStateReader } from './stateAccess';

bindStateReader(() => getStore().getState());
