import { practiceMessage } from './practice';
import { runPreRequestMessage } from './preRequestCore';
import { serveOneScript } from './workerHost';

serveOneScript(runPreRequestMessage as never, practiceMessage('preRequest'));
